// launcher/launcher_ips_patch.cpp — the IPS record walk and the BPS action stream, every read bounds
// checked against the patch and every write against the output.
#include "launcher/launcher_ips_patch.h"

#include "launcher/launcher_digest.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds a patched image in fresh memory from a source image and a patch. ips_detect_format tells
// the format from the first bytes, and rom_patch_apply uses that to choose bps_apply or ips_apply.
// The IPS path copies the source into a Buffer and overwrites it record by record, growing it
// where a record ends past it; the BPS path allocates a target of the size the header states and
// fills it front to back. Both leave the memory with a Buffer until the last check has passed, so
// an early return frees it and the outputs are set only on success.
struct Buffer {
    uint8_t *data = nullptr;
    uint64_t length = 0, capacity = 0;
    ~Buffer() { std::free(data); }
    uint8_t *release()
    {
        // Nulling data leaves the destructor nothing to free; the caller owns the block from here
        // on.
        uint8_t *d = data;
        data = nullptr;
        return d;
    }
    // Room for bytes up to `end`; new bytes between the old length and `end` are zero.
    bool grow_to(uint64_t end)
    {
        if (end <= length)
            return true;
        if (end > capacity) {
            // Doubling keeps repeated small growth cheap: with capacity 4096 and end 10000, cap
            // goes 8192, then 16384.
            uint64_t cap = capacity ? capacity : 4096;
            while (cap < end) {
                if (cap > (uint64_t(1) << 62))
                    return false;
                cap *= 2;
            }
            // The result goes to p first, because a failed realloc leaves the old block alive and
            // data must still point at it to free it.
            uint8_t *p = static_cast<uint8_t *>(std::realloc(data, size_t(cap)));
            if (!p)
                return false;
            data = p;
            capacity = cap;
        }
        // A record may start past the current end: with length 4096 and a record at 5000, bytes
        // 4096 to 4999 would otherwise hold whatever the allocator left there.
        std::memset(data + length, 0, size_t(end - length));
        length = end;
        return true;
    }
};

uint32_t read_le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A BPS number read from patch[*pos] before `end`; false when malformed.
bool bps_number(const uint8_t *patch, uint64_t end, uint64_t *pos, uint64_t *out)
{
    // Seven bits per byte, lowest first, with the high bit marking the last byte. Each continued
    // byte also adds the next weight, so no value has two spellings: 00 81 gives 0, then +128,
    // then 1 * 128, which is 256.
    uint64_t value = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= end)
            return false;
        const uint8_t byte = patch[(*pos)++];
        const uint64_t part = uint64_t(byte & 0x7F);
        // Dividing first shows whether part * shift would overflow; part is tested before it
        // because it is the divisor.
        if (part && shift > UINT64_MAX / part)
            return false;
        if (value > UINT64_MAX - part * shift)
            return false;
        value += part * shift;
        if (byte & 0x80) {
            *out = value;
            return true;
        }
        if (shift > UINT64_MAX / 128)
            return false;
        shift *= 128;
        if (value > UINT64_MAX - shift)
            return false;
        value += shift;
    }
    return false;
}

}  // namespace

int ips_detect_format(const uint8_t *patch, uint64_t size)
{
    if (!patch || size < 4)
        return 0;
    if (size >= 5 && std::memcmp(patch, "PATCH", 5) == 0)
        return 1;
    if (size >= 5 && std::memcmp(patch, "IPS32", 5) == 0)
        return 2;
    if (std::memcmp(patch, "BPS1", 4) == 0)
        return 3;
    return 0;
}

bool ips_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
               uint64_t *out_size)
{
    if (!out || !out_size || !patch || patch_size <= 4 || (!source && source_size))
        return false;
    const int format = ips_detect_format(patch, patch_size);
    if (format != 1 && format != 2)
        return false;
    const bool wide = format == 2;
    const uint64_t offset_bytes = wide ? 4 : 3;
    const char *marker = wide ? "EEOF" : "EOF";
    const uint64_t marker_len = wide ? 4 : 3;
    // Room for the header and the end marker also means patch_size - pos cannot wrap when the walk
    // starts at 5.
    if (patch_size < 5 + marker_len)
        return false;
    Buffer b;
    if (source_size) {
        b.data = static_cast<uint8_t *>(std::malloc(size_t(source_size)));
        if (!b.data)
            return false;
        std::memcpy(b.data, source, size_t(source_size));
        b.capacity = b.length = source_size;
    } else {
        // An empty source still gets a block, so a successful result is never a null pointer;
        // length stays 0 until a record writes.
        b.data = static_cast<uint8_t *>(std::malloc(4096));
        if (!b.data)
            return false;
        b.capacity = 4096;
    }
    uint64_t pos = 5;
    while (patch_size - pos >= offset_bytes) {
        // The marker stands where an offset would, so it is tested first; in plain IPS an offset
        // of 0x454F46 therefore always ends the walk. Bytes after the marker are not read.
        if (patch_size - pos >= marker_len && std::memcmp(patch + pos, marker, size_t(marker_len)) == 0)
            break;
        uint64_t offset = 0;
        // Offsets are big-endian: 00 12 34 becomes 0x1234.
        for (uint64_t i = 0; i < offset_bytes; ++i)
            offset = offset << 8 | patch[pos + i];
        pos += offset_bytes;
        if (patch_size - pos < 2)
            return false;
        const uint64_t size = uint64_t(patch[pos]) << 8 | patch[pos + 1];
        pos += 2;
        if (size) {
            // An offset has at most 32 bits and a size 16, so their sum cannot overflow 64 bits.
            if (patch_size - pos < size || !b.grow_to(offset + size))
                return false;
            std::memcpy(b.data + offset, patch + pos, size_t(size));
            pos += size;
        } else {
            // Size 0 marks a run: a two-byte count and one fill byte. Offset 0x10 with count 8 and
            // fill FF sets bytes 16 to 23.
            if (patch_size - pos < 3)
                return false;
            const uint64_t run = uint64_t(patch[pos]) << 8 | patch[pos + 1];
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            if (!b.grow_to(offset + run))
                return false;
            std::memset(b.data + offset, fill, size_t(run));
        }
    }
    *out_size = b.length;
    *out = b.release();
    return true;
}

bool bps_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
               uint64_t *out_size)
{
    // The shortest patch has 19 bytes: the 4-byte header, three one-byte numbers and the 12-byte
    // footer.
    if (!out || !out_size || !patch || patch_size <= 18 || std::memcmp(patch, "BPS1", 4) != 0 ||
        (!source && source_size))
        return false;
    const uint64_t footer = patch_size - 12;
    const uint32_t source_crc = read_le32(patch + footer);
    const uint32_t target_crc = read_le32(patch + footer + 4);
    const uint32_t patch_crc = read_le32(patch + footer + 8);
    // The patch checksum covers all but its own last four bytes. Both checks run before any number
    // in the patch is used.
    if (mirselui_crc32_compute(patch, patch_size - 4) != patch_crc ||
        mirselui_crc32_compute(source, source_size) != source_crc)
        return false;
    uint64_t pos = 4, want_source = 0, target_size = 0, metadata = 0;
    if (!bps_number(patch, footer, &pos, &want_source) || !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &metadata))
        return false;
    // The size limit bounds the allocation a header can ask for and keeps written + length far
    // from overflow.
    if (want_source != source_size || metadata > footer - pos || target_size > (uint64_t(1) << 40))
        return false;
    pos += metadata;
    // An empty target still gets one byte, since malloc(0) may return null and would look like a
    // failure.
    uint8_t *target = static_cast<uint8_t *>(std::malloc(size_t(target_size ? target_size : 1)));
    if (!target)
        return false;
    Buffer owner;  // frees the target on every refusal
    owner.data = target;
    uint64_t written = 0;
    // Both cursors last across actions: each move is relative to where the previous copy of the
    // same kind ended.
    int64_t source_rel = 0, target_rel = 0;
    while (written < target_size) {
        uint64_t action = 0;
        if (!bps_number(patch, footer, &pos, &action))
            return false;
        // The low two bits choose the action and the rest is length - 1: 13 is kind 1 with length
        // 4.
        const uint64_t kind = action & 3, length = (action >> 2) + 1;
        if (length > target_size - written)
            return false;
        switch (kind) {
        // Kind 0 copies from the source at the output's own position, so it needs no offset.
        case 0:
            if (written + length > source_size)
                return false;
            std::memcpy(target + written, source + written, size_t(length));
            written += length;
            break;
        case 1:
            if (length > footer - pos)
                return false;
            std::memcpy(target + written, patch + pos, size_t(length));
            pos += length;
            written += length;
            break;
        default: {
            uint64_t data = 0;
            if (!bps_number(patch, footer, &pos, &data))
                return false;
            const uint64_t distance = data >> 1;
            if (distance > uint64_t(INT64_MAX))
                return false;
            int64_t &rel = kind == 2 ? source_rel : target_rel;
            const int64_t moved = (data & 1) ? rel - int64_t(distance) : rel + int64_t(distance);
            if ((data & 1) ? moved > rel : moved < rel)  // wrapped
                return false;
            if (moved < 0)
                return false;
            rel = moved;
            if (kind == 2) {
                if (uint64_t(rel) > source_size || length > source_size - uint64_t(rel))
                    return false;
                std::memcpy(target + written, source + rel, size_t(length));
                written += length;
                rel += int64_t(length);
            } else {
                // Copied byte by byte because the range may run into bytes this same action
                // writes: with AB written and rel 0, length 4 yields ABABAB. memcpy does not allow
                // such an overlap.
                for (uint64_t i = 0; i < length; ++i) {
                    if (uint64_t(rel) >= written)
                        return false;
                    target[written++] = target[rel++];
                }
            }
            break;
        }
        }
    }
    // The actions must end exactly at the footer; leftover bytes are refused even when the target
    // is complete.
    if (pos != footer || mirselui_crc32_compute(target, target_size) != target_crc)
        return false;
    *out_size = target_size;
    *out = owner.release();
    return true;
}

bool rom_patch_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size,
                     uint8_t **out, uint64_t *out_size)
{
    if (ips_detect_format(patch, patch_size) == 3)
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
