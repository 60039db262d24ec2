// texpacks/hd_texture_state.cpp — Hashes.ini pack layout: the upload tracking as an "HDT1" blob, so a
// reloaded pack still recognises the textures already in VRAM.
#include "texpacks/hd_texture_pack_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_set>

namespace {

// Turns the upload tracking into a flat byte blob and back. Saving checks the records against the
// format's limits, works out the exact size and writes header, uploads and their fragments in one
// pass. Loading and checking share one parser, which builds a separate list and hands it over only
// after the last byte has been accepted, so a rejected blob leaves the pack's tracking as it was.
// Bounds and grid cells are not stored: the parser derives the bounds, and the load call rebuilds
// the grid.
constexpr uint32_t k_magic = 0x31544448;  // "HDT1"
constexpr uint32_t k_version = 1;
// Header 4 + 4 + 8 + 4 + 4 bytes, upload record 8 + 4 + 2 + 2 + 4, fragment six 16-bit fields.
// These must change together with the reads and writes below.
constexpr size_t   k_header_size = 24, k_record_size = 20, k_fragment_size = 12;
// Both counts at their limit give 24 + 163840 + 3145728 = 3309592 bytes, which is under the 8 MiB
// cap.
constexpr size_t   k_max_uploads = 8192, k_max_fragments = 262144, k_max_size = 8u << 20;

// Only the low 16 bits are written, so callers must pass values that fit.
void append_u16_le(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void append_u32_le(std::vector<uint8_t> &out, uint32_t v)
{
    append_u16_le(out, v & 0xFFFF);
    append_u16_le(out, v >> 16);
}

// Reads little-endian fields in order; any read past the end fails the reader for good.
struct Reader {
    const uint8_t *data;
    size_t         size, at = 0;
    bool           ok = true;

    uint32_t take(size_t bytes)
    {
        // `at` never passes `size`, so this subtraction cannot wrap, whereas at + bytes could.
        if (!ok || size - at < bytes) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        // The bytes 34 12 (hex) give 0x34 | 0x12 << 8 = 0x1234.
        for (size_t i = 0; i < bytes; i++)
            v |= uint32_t(data[at + i]) << (8 * i);
        at += bytes;
        return v;
    }
    uint32_t take_u16_le() { return take(2); }
    uint32_t take_u32_le() { return take(4); }
    uint64_t take_u64_le()
    {
        // The low half is read in a statement of its own, which fixes the order of the two reads.
        const uint64_t low = take(4);
        return low | uint64_t(take(4)) << 32;
    }
};

// The fragment must be non-empty and lie inside both VRAM and its upload. Each start is tested
// before it is subtracted, so nothing wraps: x = 1000 allows w up to 24. An upload that wraps
// round an edge must therefore be stored as split pieces.
bool fragment_valid(const HdTextureFragment &f, uint32_t width, uint32_t height)
{
    return f.w && f.h && f.x <= 1023 && f.y <= 511 && f.w <= 1024 - f.x && f.h <= 512 - f.y && f.src_x < width &&
           f.src_y < height && f.w <= width - f.src_x && f.h <= height - f.src_y;
}

bool parse_tracking_state(const uint8_t *data, size_t size, uint64_t *next_id_out,
                          std::vector<HdTextureUpload> *uploads_out)
{
    if (!data || size < k_header_size || size > k_max_size)
        return false;
    Reader in{data, size};
    const uint32_t magic = in.take_u32_le(), version = in.take_u32_le();
    const uint64_t next_id = in.take_u64_le();
    const uint32_t count = in.take_u32_le(), reserved = in.take_u32_le();
    if (magic != k_magic || version != k_version || next_id == 0 || reserved != 0 || count > k_max_uploads)
        return false;
    std::vector<HdTextureUpload> uploads;
    std::unordered_set<uint64_t> ids;
    size_t fragment_total = 0;
    uint64_t largest_id = 0;
    for (uint32_t r = 0; r < count; r++) {
        HdTextureUpload upload;
        upload.id = in.take_u64_le();
        upload.crc = in.take_u32_le();
        const uint32_t width = in.take_u16_le(), height = in.take_u16_le(), fragments = in.take_u32_le();
        // The running total never exceeds the limit, so the subtraction stays in range. Testing
        // in.ok here stops a truncated blob before its zero-filled fields are used.
        if (!in.ok || upload.id == 0 || width < 1 || width > 1024 || height < 1 || height > 512 || fragments < 1 ||
            fragments > k_max_fragments - fragment_total)
            return false;
        fragment_total += fragments;
        upload.width = uint16_t(width);
        upload.height = uint16_t(height);
        for (uint32_t i = 0; i < fragments; i++) {
            HdTextureFragment f;
            f.x = in.take_u16_le();
            f.y = in.take_u16_le();
            f.w = in.take_u16_le();
            f.h = in.take_u16_le();
            f.src_x = in.take_u16_le();
            f.src_y = in.take_u16_le();
            if (!in.ok || !fragment_valid(f, width, height))
                return false;
            // Pairwise test that keeps the rule of HdTextureUpload that its fragments do not
            // overlap; pieces that merely share an edge pass.
            for (const HdTextureFragment &earlier : upload.fragments)
                if (hd_texture_rects_overlap({f.x, f.y, f.w, f.h}, {earlier.x, earlier.y, earlier.w, earlier.h}))
                    return false;
            upload.fragments.push_back(f);
        }
        upload.bounds = hd_texture_fragment_bounds(upload.fragments);
        // Ids must be distinct because upload_by_id maps each to a single index.
        if (!ids.insert(upload.id).second)
            return false;
        largest_id = std::max(largest_id, upload.id);
        uploads.push_back(std::move(upload));
    }
    // Trailing bytes are refused. next_id must lie above the ids in use, or a later upload would
    // repeat one: ids 3 and 7 need at least 8.
    if (in.at != size || largest_id >= next_id)
        return false;
    *next_id_out = next_id;
    if (uploads_out)
        uploads_out->swap(uploads);
    return true;
}

}  // namespace

int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **out_data, size_t *out_size)
{
    if (!out_data || !out_size)
        return 0;
    *out_data = nullptr;
    *out_size = 0;
    static const std::vector<HdTextureUpload> k_none;
    // Binding a reference to a static empty list serves the null pack without copying the uploads
    // of a real one.
    const std::vector<HdTextureUpload> &uploads = pack ? pack->uploads : k_none;
    const uint64_t next_id = pack ? pack->next_upload_id : 1;
    if (next_id == 0 || uploads.size() > k_max_uploads)
        return 0;
    size_t fragment_total = 0;
    for (const HdTextureUpload &u : uploads) {
        // The same ranges the parser enforces, so an out-of-range record fails at saving and not
        // at the reload.
        if (u.id == 0 || u.id >= next_id || u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 ||
            u.fragments.empty() || u.fragments.size() > k_max_fragments - fragment_total)
            return 0;
        fragment_total += u.fragments.size();
        for (const HdTextureFragment &f : u.fragments)
            if (!fragment_valid(f, u.width, u.height))
                return 0;
    }
    // One upload in three fragments takes 24 + 20 + 36 = 80 bytes.
    const size_t size = k_header_size + k_record_size * uploads.size() + k_fragment_size * fragment_total;
    if (size > k_max_size)
        return 0;
    try {
        std::vector<uint8_t> blob;
        blob.reserve(size);
        append_u32_le(blob, k_magic);
        append_u32_le(blob, k_version);
        // Low half first, as take_u64_le expects it.
        append_u32_le(blob, uint32_t(next_id));
        append_u32_le(blob, uint32_t(next_id >> 32));
        append_u32_le(blob, uint32_t(uploads.size()));
        // The reserved field; the parser rejects anything but zero.
        append_u32_le(blob, 0);
        for (const HdTextureUpload &u : uploads) {
            append_u32_le(blob, uint32_t(u.id));
            append_u32_le(blob, uint32_t(u.id >> 32));
            append_u32_le(blob, u.crc);
            append_u16_le(blob, u.width);
            append_u16_le(blob, u.height);
            append_u32_le(blob, uint32_t(u.fragments.size()));
            for (const HdTextureFragment &f : u.fragments)
                for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y})
                    append_u16_le(blob, v);
        }
        // malloc, not new, because the caller releases the blob with free(). The copy relies on
        // the size formula matching the bytes appended above.
        auto *data = static_cast<uint8_t *>(std::malloc(size));
        if (!data)
            return 0;
        std::memcpy(data, blob.data(), size);
        *out_data = data;
        *out_size = size;
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, size_t size)
{
    try {
        std::vector<HdTextureUpload> uploads;
        uint64_t next_id = 0;
        if (!parse_tracking_state(data, size, &next_id, &uploads))
            return 0;
        if (pack) {
            // Replaces the tracking instead of merging with it; the old uploads are freed when the
            // local list goes.
            pack->uploads.swap(uploads);
            pack->next_upload_id = next_id;
            // The grid and the id map still describe the old uploads until this runs, and the
            // parsed ones have no cells yet.
            hd_texture_upload_index_rebuild(pack);
        }
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

// Runs the full parser and throws the list away, so it accepts the same blobs as loading does.
int hd_texture_pack_tracking_state_check(const uint8_t *data, size_t size)
{
    try {
        uint64_t next_id;
        return parse_tracking_state(data, size, &next_id, nullptr) ? 1 : 0;
    } catch (const std::exception &) {
        return 0;
    }
}
